# Sourced by the mount scripts, after local_sshd.sh: a Samba server of the script's own with a
# guest share, and the share mounted the ways a desktop mounts it. Needs
# `work` (the script's temporary folder) and `skip` (says why and exits 77).
#
# Clients that cannot be told a port (smbnetfs) reach 127.0.0.1:445, so the
# script first moves into a network namespace of its own, where that port
# is free and nothing outside can reach the server, and a process namespace
# of its own, so that every server and FUSE process it started ends with it:
#
#   enter_smb_namespaces "$@"   # runs the script again inside them
#
# start_local_smbd [PORT]   the server, on 127.0.0.1:PORT (445 unless given);
#                           the share is $work/export; sets smbd_pid
# mount_smb KIND MOUNTPOINT the share, through smbnetfs, gvfs (gvfsd-smb with
#                           its FUSE bridge) or kio-fuse, the last two in a
#                           D-Bus session of the script's own; sets
#                           smb_folder to its folder
# unmount_smb KIND          takes the share down again
# write_remount KIND MOUNTPOINT FILE
#                           a script that takes the share down and mounts
#                           it again the same way, for a test to run
# stop_smb                  ends the D-Bus session and the server

enter_smb_namespaces() {
  if [ -z "${KIRABO_SMB_NAMESPACES:-}" ]; then
    command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"
    KIRABO_SMB_NAMESPACES=1 exec unshare --net --pid --fork --mount-proc "$0" "$@"
  fi
  command -v ip >/dev/null || skip "ip is not installed (iproute2)"
  ip link set lo up || skip "cannot bring up the loopback device of a network namespace"
}

smbd_pid=""
dbus_pid=""
gvfsd_pid=""
kio_pid=""
kio_fuse=/usr/lib/x86_64-linux-gnu/libexec/kio-fuse

start_local_smbd() {
  local port=${1:-445}
  [ -x /usr/sbin/smbd ] || skip "smbd is not installed (samba)"
  mkdir -p "$work/export" "$work/samba"/{lock,state,cache,private,pid,ncalrpc}
  cat >"$work/smb.conf" <<EOF
[global]
  netbios name = KIRABOTEST
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  server role = standalone server
  server min protocol = SMB2
  map to guest = Bad User
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
  lock directory = $work/samba/lock
  state directory = $work/samba/state
  cache directory = $work/samba/cache
  private dir = $work/samba/private
  pid directory = $work/samba/pid
  ncalrpc dir = $work/samba/ncalrpc
  log file = $work/samba/log.%m
[share]
  path = $work/export
  read only = no
  guest ok = yes
  guest only = yes
  force user = $(id -un)
EOF
  # In a process group of its own (smbd's default): on its way out, smbd
  # ends its process group.
  /usr/sbin/smbd -F -s "$work/smb.conf" --debug-stdout -d 1 >"$work/smbd.log" 2>&1 &
  smbd_pid=$!
  wait_for_port "$port" "$smbd_pid" || { cat "$work/smbd.log"; skip "the local Samba server did not start"; }
}

# The share for smbnetfs: guest access to 127.0.0.1 only.
smbnetfs_home() {
  mkdir -p "$work/home/.smb"
  printf '[global]\n  client min protocol = SMB2\n  disable netbios = yes\n' >"$work/home/.smb/smb.conf"
  cat >"$work/home/.smb/smbnetfs.conf" <<'EOF'
show_hidden_hosts true
smb_query_browsers false
auth "127.0.0.1" "guest" ""
host 127.0.0.1 WORKGROUP visible=true
EOF
  chmod 600 "$work/home/.smb/"*
}

start_dbus_session() {
  [ -n "$dbus_pid" ] && return 0
  command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed (dbus)"
  export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" QT_QPA_PLATFORM=offscreen
  mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
  # No wallet: KIO would start one to keep the guest's empty password, and
  # it writes into the home folder until the session is gone.
  mkdir -p "$HOME/.config"
  printf '[Wallet]\nEnabled=false\n' >"$HOME/.config/kwalletrc"
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/dbus.pid") \
    || skip "no D-Bus session could be started"
  dbus_pid=$(cat "$work/dbus.pid")
  export DBUS_SESSION_BUS_ADDRESS="$address"
}

start_gvfsd() {
  [ -n "$gvfsd_pid" ] && return 0
  start_dbus_session
  # Only the SMB backend and the FUSE bridge are wanted; no volume monitor.
  export GIO_USE_VOLUME_MONITOR=unix
  /usr/libexec/gvfsd --replace >"$work/gvfsd.log" 2>&1 &
  gvfsd_pid=$!
  for _ in $(seq 50); do
    mountpoint -q "$XDG_RUNTIME_DIR/gvfs" && return 0
    sleep 0.1
  done
  cat "$work/gvfsd.log"
  skip "gvfsd-fuse did not mount $XDG_RUNTIME_DIR/gvfs"
}

mount_smb() {
  local kind=$1 at=${2:-}
  case "$kind" in
    smbnetfs)
      command -v smbnetfs >/dev/null || skip "smbnetfs is not installed (smbnetfs)"
      smbnetfs_home
      smb_mountpoint=$at
      HOME="$work/home" smbnetfs "$at" >"$work/smbnetfs.log" 2>&1 || { cat "$work/smbnetfs.log"; skip "smbnetfs failed"; }
      smb_folder="$at/127.0.0.1/share" ;;
    gvfs)
      command -v gio >/dev/null || skip "gio is not installed (libglib2.0-bin)"
      [ -x /usr/libexec/gvfsd-smb ] || skip "gvfsd-smb is not installed (gvfs-backends)"
      [ -x /usr/libexec/gvfsd-fuse ] || skip "gvfsd-fuse is not installed (gvfs-fuse)"
      start_gvfsd
      timeout 30 gio mount -a smb://127.0.0.1/share </dev/null >"$work/gio.log" 2>&1 \
        || { cat "$work/gio.log"; skip "gio could not mount the share"; }
      smb_folder="$XDG_RUNTIME_DIR/gvfs/smb-share:server=127.0.0.1,share=share" ;;
    kio)
      [ -x "$kio_fuse" ] || skip "kio-fuse is not installed (kio-fuse)"
      [ -n "$(find /usr/lib -path '*kio/smb.so' -print -quit)" ] || skip "KIO's SMB worker is not installed (kio-extras)"
      command -v dbus-send >/dev/null || skip "dbus-send is not installed (dbus)"
      start_dbus_session
      smb_mountpoint=$at
      "$kio_fuse" -f "$at" >"$work/kio-fuse.log" 2>&1 &
      kio_pid=$!
      echo "$kio_pid" >"$work/kio.pid"
      for _ in $(seq 50); do
        mountpoint -q "$at" && break
        sleep 0.1
      done
      timeout 30 dbus-send --session --print-reply --type=method_call --dest=org.kde.KIOFuse /org/kde/KIOFuse \
        org.kde.KIOFuse.VFS.mountUrl string:smb://127.0.0.1/share >"$work/kio-mount.log" 2>&1 \
        || { cat "$work/kio-mount.log" "$work/kio-fuse.log"; skip "kio-fuse could not mount the share"; }
      smb_folder="$at/smb/127.0.0.1/share" ;;
  esac
  # Mounted again, gvfsd-fuse answers EIO for a second or two, until it
  # has dropped its connection to the backend that went away.
  for _ in $(seq 100); do
    ls "$smb_folder" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  skip "the share could not be read at $smb_folder"
}

unmount_smb() {
  case "$1" in
    smbnetfs | kio)
      [ -n "${smb_mountpoint:-}" ] && fusermount -u "$smb_mountpoint" 2>/dev/null
      if [ -n "$kio_pid" ]; then
        kill "$kio_pid" 2>/dev/null
        wait "$kio_pid" 2>/dev/null
        kio_pid=""
      fi ;;
    gvfs)
      [ -n "$gvfsd_pid" ] && timeout 20 gio mount -u smb://127.0.0.1/share 2>/dev/null ;;
  esac
  return 0
}

stop_smb() {
  [ -s "$work/kio.pid" ] && kio_pid=$(cat "$work/kio.pid")
  [ -n "$kio_pid" ] && unmount_smb kio
  if [ -n "$gvfsd_pid" ]; then
    fusermount -u "$XDG_RUNTIME_DIR/gvfs" 2>/dev/null || umount -l "$XDG_RUNTIME_DIR/gvfs" 2>/dev/null
    kill "$gvfsd_pid" 2>/dev/null
    wait "$gvfsd_pid" 2>/dev/null
    gvfsd_pid=""
  fi
  if [ -n "$dbus_pid" ]; then
    kill "$dbus_pid" 2>/dev/null
    dbus_pid=""
  fi
  if [ -n "$smbd_pid" ]; then
    kill "$smbd_pid" 2>/dev/null
    wait "$smbd_pid" 2>/dev/null
    smbd_pid=""
  fi
}

write_remount() {
  local kind=$1 at=$2 file=$3
  cat >"$file" <<EOF
#!/usr/bin/env bash
set -u
work='$work'
here='$here'
skip() { echo "remount: \$*" >&2; exit 77; }
. '$here/local_sshd.sh'
. '$here/local_smbd.sh'
dbus_pid='$dbus_pid' gvfsd_pid='$gvfsd_pid' kio_pid=\$(cat '$work/kio.pid' 2>/dev/null)
smb_mountpoint='$at'
unmount_smb $kind
mountpoint -q '$at' && umount -l '$at'
mount_smb $kind '$at' >/dev/null
[ -n "\$kio_pid" ] && echo "\$kio_pid" >'$work/kio.pid'
exit 0
EOF
  chmod +x "$file"
}
