# Sourced by the mount scripts: an SSH server of the script's own on
# 127.0.0.1, for sshfs to mount. Needs `work` (the script's temporary
# folder) and `skip` (says why and exits 77); sets `port` and `sshd_pid`,
# which the script's clean-up ends.

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until something listens on 127.0.0.1:PORT, while process PID lives.
wait_for_port() {
  local port=$1 pid=$2
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# start_local_sshd SFTP-SUBSYSTEM: a key pair for the host and one for the
# user, and the server, which lets in only that user's key.
start_local_sshd() {
  local subsystem=$1
  [ -x /usr/sbin/sshd ] || skip "sshd is not installed (openssh-server)"
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || skip "ssh-keygen failed"
  ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || skip "ssh-keygen failed"
  cp "$work/user_key.pub" "$work/authorized_keys"
  mkdir -p /run/sshd
  port=$(free_port)
  /usr/sbin/sshd -D -e -f /dev/null \
    -o ListenAddress=127.0.0.1 -o Port="$port" -o HostKey="$work/host_key" \
    -o AuthorizedKeysFile="$work/authorized_keys" -o StrictModes=no \
    -o PermitRootLogin=prohibit-password -o PasswordAuthentication=no \
    -o KbdInteractiveAuthentication=no -o UsePAM=no -o PidFile=none \
    -o Subsystem="sftp $subsystem" 2>"$work/sshd.log" &
  sshd_pid=$!
  wait_for_port "$port" "$sshd_pid" || { cat "$work/sshd.log"; skip "the local SSH server did not start"; }
}
