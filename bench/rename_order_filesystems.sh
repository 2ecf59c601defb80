#!/bin/sh
# bench_rename_order on fresh ext4, xfs and btrfs images, each mounted
# through a loop device; the arguments after the program go to it
# (--bare-only for the two bare loops alone). Needs root; every mount, loop
# device and image is removed again.
#
#   bench/rename_order_filesystems.sh build/bench/bench_rename_order [--rounds N] [--bare-only] [files ...]
set -eu
bench=$(realpath "$1"); shift
if [ "$(id -u)" != 0 ] || [ ! -e /dev/loop-control ]; then
    echo "skipped: needs root and loop devices" >&2
    exit 0
fi
work=$(mktemp -d /tmp/kirabo-fs-bench-XXXXXX)
cleanup() {
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir "$work/mnt"
for fs in ext4 xfs btrfs; do
    command -v "mkfs.$fs" >/dev/null || { echo "$fs: skipped, mkfs.$fs missing"; continue; }
    truncate -s 2G "$work/image"
    case $fs in
    ext4) mkfs.ext4 -q -F -i 4096 "$work/image" ;;
    xfs) mkfs.xfs -q -f "$work/image" ;;
    btrfs) mkfs.btrfs -q -f "$work/image" >/dev/null ;;
    esac
    mount -o loop "$work/image" "$work/mnt"
    echo "== $fs, $(uptime)"
    "$bench" --in "$work/mnt" "$@"
    umount "$work/mnt"
    rm -f "$work/image"
done
