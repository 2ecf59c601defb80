#!/usr/bin/env bash
# Makes a small file system of one kind in a temporary folder, mounts it,
# runs the rename test program on it, and takes down every mount, loop
# device and server it started, whatever way it ends.
#
#   mounted.sh <exfat-fuse|fat-fuse|ntfs-3g|sshfs|smbnetfs|gvfs-smb|kio-smb|xfs|btrfs|read-only> <test program> [test options]
#
# The SMB kinds run in network and process namespaces of their own
# (local_smbd.sh), with a Samba server of their own on 127.0.0.1.
#
# Exits 77 (skipped) with the reason on stdout where the machine cannot.
set -u
kind=$1
program=$2
shift 2

skip() {
  echo "SKIPPED ($kind): $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "mounting needs root"
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/local_sshd.sh"
. "$here/local_smbd.sh"
case "$kind" in
  smbnetfs | gvfs-smb | kio-smb) enter_smb_namespaces "$kind" "$program" "$@" ;;
esac

work=$(mktemp -d /tmp/kirabo-mount-XXXXXX) || skip "no temporary folder"
mountpoint="$work/mnt"
mkdir "$mountpoint"
loop=""
mounted=""
sshd_pid=""

cleanup() {
  if [ -n "$mounted" ]; then
    for _ in 1 2 3 4 5; do
      umount "$mountpoint" 2>/dev/null && break
      sleep 0.2
    done
    mountpoint -q "$mountpoint" && umount -l "$mountpoint"
  fi
  [ -n "$loop" ] && losetup -d "$loop"
  stop_smb
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}

need_fuse() {
  [ -c /dev/fuse ] || skip "no /dev/fuse"
}

# A sparse image of the given size, made by the given command, on a loop device.
loop_image() {
  local size=$1
  shift
  need losetup
  truncate -s "$size" "$work/image" || skip "cannot make an image file"
  "$@" "$work/image" >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log"; skip "$1 failed"; }
  loop=$(losetup -f --show "$work/image" 2>"$work/losetup.log") || { cat "$work/losetup.log"; skip "no loop device available"; }
}

mount_or_skip() {
  "$@" >"$work/mount.log" 2>&1 || { cat "$work/mount.log"; skip "mounting failed: $*"; }
  mounted=1
  mountpoint -q "$mountpoint" || skip "nothing mounted at $mountpoint"
}

start_sshd() {
  need ssh-keygen ssh sshfs python3
  mkdir -p "$work/export"
  start_local_sshd internal-sftp
}

# Whether a rename there is counted on to keep a file's time.
times_kept=0
read_gives_attributes=0
folder=$mountpoint
case "$kind" in
  exfat-fuse)
    need mkfs.exfat mount.exfat-fuse; need_fuse
    loop_image 64M mkfs.exfat
    mount_or_skip mount.exfat-fuse "$loop" "$mountpoint"
    method=checked; ignores_case=1 row="FUSE" ;;
  fat-fuse)
    need mkfs.vfat fusefat; need_fuse
    loop_image 64M mkfs.vfat
    mount_or_skip fusefat -o rw+ "$loop" "$mountpoint"
    method=checked; ignores_case=1 row="FAT through FUSE" ;;
  ntfs-3g)
    need mkntfs ntfs-3g; need_fuse
    loop_image 64M mkntfs -F -f -q
    mount_or_skip ntfs-3g "$loop" "$mountpoint"
    method=link; ignores_case=0 row="FUSE" ;;
  sshfs)
    need_fuse
    start_sshd
    mount_or_skip sshfs -o port="$port",IdentityFile="$work/user_key",StrictHostKeyChecking=no \
      -o UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR \
      "$(id -un)@127.0.0.1:$work/export" "$mountpoint"
    method=link; ignores_case=0; times_kept=1; read_gives_attributes=1 row="sshfs" ;;
  smbnetfs)
    need_fuse
    start_local_smbd
    mount_smb smbnetfs "$mountpoint"
    mounted=1; folder=$smb_folder
    method=checked; ignores_case=1; times_kept=1 row="smbnetfs" ;;
  gvfs-smb)
    need_fuse
    start_local_smbd
    mount_smb gvfs
    folder=$smb_folder
    method=flag; ignores_case=1; times_kept=1 row="gvfs smb-share" ;;
  kio-smb)
    need_fuse
    start_local_smbd
    mount_smb kio "$mountpoint"
    mounted=1; folder=$smb_folder
    method=flag; ignores_case=1; times_kept=1; read_gives_attributes=1 row="kio-fuse smb" ;;
  xfs)
    need mkfs.xfs
    loop_image 320M mkfs.xfs -q
    mount_or_skip mount -t xfs "$loop" "$mountpoint"
    method=flag; ignores_case=0; times_kept=1 row="xfs" ;;
  btrfs)
    need mkfs.btrfs
    loop_image 128M mkfs.btrfs -q
    mount_or_skip mount -t btrfs "$loop" "$mountpoint"
    method=flag; ignores_case=0; times_kept=1 row="btrfs" ;;
  read-only)
    # A folder of two files seen through a read-only bind mount.
    mkdir "$work/source"
    echo a >"$work/source/a.jpg"
    echo b >"$work/source/b.jpg"
    mount_or_skip mount --bind "$work/source" "$mountpoint"
    mount -o remount,bind,ro "$mountpoint" || skip "cannot make the bind mount read-only"
    echo "Mounted $kind at $mountpoint"
    KIRABO_READONLY_FOLDER="$mountpoint" "$program" --gtest_filter='ReadOnlyFolder.*' "$@"
    exit ;;
  *)
    echo "unknown file system kind: $kind" >&2
    exit 2 ;;
esac

echo "Mounted $kind at $folder: $(findmnt -n -o FSTYPE,OPTIONS -T "$folder")"
# On a share: where the server keeps the files, and how to mount it again.
case "$kind" in
  smbnetfs | gvfs-smb | kio-smb)
    write_remount "${kind%-smb}" "$mountpoint" "$work/remount"
    export KIRABO_REMOUNT="$work/remount" KIRABO_SHARE_EXPORT="$work/export" ;;
esac
KIRABO_MOUNTED_FOLDER="$folder" KIRABO_EXPECT_FILE_SYSTEM="$row" KIRABO_EXPECT_METHOD="$method" KIRABO_EXPECT_IGNORES_CASE="$ignores_case" \
  KIRABO_EXPECT_TIMES_KEPT="$times_kept" KIRABO_EXPECT_READ_GIVES_ATTRIBUTES="$read_gives_attributes" "$program" "$@"
