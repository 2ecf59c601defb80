#!/usr/bin/env bash
# Mounts a share over a slow line and runs a program on it: a local SSH
# server on 127.0.0.1 whose SFTP server logs every request, reached by sshfs
# through delay_proxy.py, which holds each chunk DELAY_MS milliseconds in each
# direction. Takes down the mount, the proxy, the server and the temporary
# folder again, whatever way it ends.
#
#   delayed_share.sh DELAY_MS <program> [program arguments]
#
# KIRABO_SHARE_KIND=smbnetfs, gvfs-smb or kio-smb mounts an SMB share
# instead: a Samba server of the script's own (local_smbd.sh) behind the
# proxy, which logs every SMB 2 message a client sends
# ("request N: CREATE,QUERY_INFO,CLOSE"), in network and process namespaces
# of the script's own.
#
# The program finds the mounted folder in KIRABO_MOUNTED_FOLDER, the server's
# request log in KIRABO_SFTP_LOG (one "request N: NAME" line per SFTP request,
# written before the answer leaves), the delay in KIRABO_SHARE_DELAY_MS, and
# the folder the server shares in KIRABO_SHARE_EXPORT (to set up files
# without the line's cost).
# Exits 77 (skipped) with the reason on stdout where the machine cannot.
set -u
delay=$1
program=$2
shift 2

skip() {
  echo "SKIPPED (delayed share): $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "mounting needs root"
export PATH="$PATH:/usr/sbin:/sbin"
kind=${KIRABO_SHARE_KIND:-sshfs}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/local_sshd.sh"
. "$here/local_smbd.sh"
if [ "$kind" != sshfs ]; then
  case "$kind" in
    smbnetfs | gvfs-smb | kio-smb) enter_smb_namespaces "$delay" "$program" "$@" ;;
    *) echo "unknown share kind: $kind" >&2; exit 2 ;;
  esac
  command -v python3 >/dev/null || skip "python3 is not installed"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  work=$(mktemp -d /tmp/kirabo-share-XXXXXX) || skip "no temporary folder"
  mountpoint="$work/mnt"
  mkdir "$mountpoint"
  proxy_pid=""
  program_pid=""
  cleanup() {
    if [ -n "$program_pid" ]; then
      kill "$program_pid" 2>/dev/null
      wait "$program_pid" 2>/dev/null
    fi
    unmount_smb "${kind%-smb}"
    stop_smb
    if [ -n "$proxy_pid" ]; then
      kill "$proxy_pid" 2>/dev/null
      wait "$proxy_pid" 2>/dev/null
    fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  trap 'exit 1' INT TERM HUP
  start_local_smbd 4450
  : >"$work/requests.log"
  python3 "$here/delay_proxy.py" 445 4450 "$delay" "$work/proxy.port" "$work/requests.log" 2>"$work/proxy.log" &
  proxy_pid=$!
  wait_for_port 445 "$proxy_pid" || { cat "$work/proxy.log"; skip "the delaying proxy did not start"; }
  mount_smb "${kind%-smb}" "$mountpoint"
  echo "Mounted $kind at $smb_folder through a proxy holding each chunk $delay ms each way"
  mkdir "$work/tmp"
  TMPDIR="$work/tmp" KIRABO_MOUNTED_FOLDER="$smb_folder" KIRABO_SFTP_LOG="$work/requests.log" \
    KIRABO_SHARE_DELAY_MS="$delay" KIRABO_SHARE_EXPORT="$work/export" "$program" "$@" &
  program_pid=$!
  wait "$program_pid"
  status=$?
  program_pid=""
  exit "$status"
fi
for tool in ssh-keygen ssh sshfs python3 mountpoint; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x /usr/sbin/sshd ] || skip "sshd is not installed (openssh-server)"
sftp_server=/usr/lib/openssh/sftp-server
[ -x "$sftp_server" ] || skip "$sftp_server is not installed (openssh-sftp-server)"
[ -c /dev/fuse ] || skip "no /dev/fuse"

work=$(mktemp -d /tmp/kirabo-share-XXXXXX) || skip "no temporary folder"
mountpoint="$work/mnt"
mkdir "$mountpoint" "$work/export"
mounted=""
sshd_pid=""
proxy_pid=""
program_pid=""

cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$mounted" ]; then
    for _ in 1 2 3 4 5; do
      umount "$mountpoint" 2>/dev/null && break
      sleep 0.2
    done
    mountpoint -q "$mountpoint" && umount -l "$mountpoint"
  fi
  for pid in $proxy_pid $sshd_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The SFTP server as its own program, so that its log goes to a file of ours.
cat >"$work/sftp-logged" <<EOF
#!/bin/sh
exec $sftp_server -e -l DEBUG3 2>>"$work/sftp.log"
EOF
chmod +x "$work/sftp-logged"
: >"$work/sftp.log"
start_local_sshd "$work/sftp-logged"

python3 "$here/delay_proxy.py" 0 "$port" "$delay" "$work/proxy.port" 2>"$work/proxy.log" &
proxy_pid=$!
for _ in $(seq 50); do
  [ -s "$work/proxy.port" ] && break
  sleep 0.1
done
[ -s "$work/proxy.port" ] || { cat "$work/proxy.log"; skip "the delaying proxy did not start"; }
proxy_port=$(cat "$work/proxy.port")

# Mounted with sshfs's own defaults, as a desktop mounts a share.
sshfs -o port="$proxy_port",IdentityFile="$work/user_key",StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR \
  "$(id -un)@127.0.0.1:$work/export" "$mountpoint" >"$work/mount.log" 2>&1 \
  || { cat "$work/mount.log"; skip "mounting failed"; }
mounted=1
mountpoint -q "$mountpoint" || skip "nothing mounted at $mountpoint"

echo "Mounted sshfs at $mountpoint through a proxy holding each chunk $delay ms each way"
# In the background, so that a signal to this script takes everything down at
# once; its temporary files go under our folder too.
mkdir "$work/tmp"
TMPDIR="$work/tmp" KIRABO_MOUNTED_FOLDER="$mountpoint" KIRABO_SFTP_LOG="$work/sftp.log" \
  KIRABO_SHARE_DELAY_MS="$delay" KIRABO_SHARE_EXPORT="$work/export" "$program" "$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=""
exit "$status"
