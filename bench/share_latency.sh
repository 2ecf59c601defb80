#!/bin/sh
# The run and undo on an sshfs share over a slow line, beside a plain rename
# loop, with the SFTP requests each costs per file (see share_latency.cpp).
# Starts its own SSH server on 127.0.0.1 and a proxy holding each chunk
# DELAY ms in each direction, and takes them down again (needs root, sshd,
# sshfs and /dev/fuse; says why and exits 77 where one is missing).
#
#   bench/share_latency.sh [files [delay-ms [rounds [pause-s]]]]
#
# default 1000 files, 1 ms, 1 round, no pause; a pause of 21 s between the
# listing, OK and Ctrl+Z lets sshfs forget what its directory read told it,
# as a user looking at the list does.
#
# KIRABO_SHARE_KIND=gvfs-smb, kio-smb or smbnetfs measures an SMB share of
# a Samba server of its own instead, mounted that way, with the SMB requests
# per file (see tests/mount/delayed_share.sh).
#
# BUILD names the build folder (default build).
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
files=${1:-1000}
delay=${2:-1}
rounds=${3:-1}
pause=${4:-0}
exec "$here/../tests/mount/delayed_share.sh" "$delay" "$build/bench/bench_share_latency" "$files" "$rounds" "$pause"
