#!/usr/bin/env bash
# Starts or stops a private single-node Slurm cluster for the tests: munged, slurmctld and slurmd run as
# root on loopback, on free ports, with their key, configuration, state, logs and PID files in STATE_DIR.
# It uses nothing of the machine's own Slurm or munge set-up, so it runs beside them and beside other
# such clusters.
#
#   slurm-cluster.sh start STATE_DIR   writes the configuration, starts the daemons, waits until the node
#                                       is idle; prints the line to source for the clients' environment
#   slurm-cluster.sh stop STATE_DIR    cancels what is left of the jobs and stops every daemon by its PID
#
# Clients talk to this cluster when SLURM_CONF=STATE_DIR/slurm.conf (STATE_DIR/env sets it).
set -euo pipefail

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
action=$1
state=$(realpath -m -- "$2")
conf=$state/slurm.conf
# Unix socket paths (munged's, and slurmd's per job step in its spool folder) are limited to 107 bytes;
# a deep STATE_DIR is reached through a short link in /tmp for those two.
if ((${#state} <= 60)); then
  sockets=$state
else
  sockets=/tmp/arcvane-slurm-$(cksum <<< "$state" | cut -d' ' -f1)
fi
readonly startup_seconds=60 stop_seconds=20

log() { echo "slurm-cluster: $*" >&2; }

# The PID in STATE_DIR/NAME.pid if that process still runs the program NAME (a reused PID is not ours).
daemon_pid() {
  local name=$1 pid stat
  [[ -s $state/$name.pid ]] || return 1
  pid=$(tr -d "[:space:]" 2>/dev/null < "$state/$name.pid") || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  [[ $stat == "$pid ($name) "* ]] || return 1
  # A zombie has already stopped.
  [[ ${stat#*) } != Z* ]] || return 1
  echo "$pid"
}

stop_daemon() {
  local name=$1 pid i
  pid=$(daemon_pid "$name") || { rm -f "$state/$name.pid"; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < stop_seconds * 10; ++i)); do
    daemon_pid "$name" >/dev/null || break
    sleep 0.1
  done
  if daemon_pid "$name" >/dev/null; then
    log "$name (PID $pid) ignored SIGTERM for ${stop_seconds}s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
    sleep 0.2
  fi
  rm -f "$state/$name.pid"
}

stop_cluster() {
  # Jobs still queued or running would keep their slurmstepd processes alive after slurmd stops.
  if [[ -f $conf ]] && daemon_pid slurmctld >/dev/null; then
    SLURM_CONF=$conf scancel --full --quiet --user=root 2>/dev/null || true
    local i
    for ((i = 0; i < stop_seconds * 2; ++i)); do
      [[ -z $(SLURM_CONF=$conf squeue --noheader --format=%i 2>/dev/null || true) ]] && break
      sleep 0.5
    done
  fi
  stop_daemon slurmd
  stop_daemon slurmctld
  stop_daemon munged
  [[ $sockets == "$state" ]] || rm -f "$sockets"
}

# The local ports of every TCP socket on this machine.
used_ports() {
  local slot local_address rest
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r slot local_address rest; do
    if [[ $local_address == *:* ]]; then echo $((16#${local_address##*:})); fi
  done
}
# A TCP port that no socket on this machine uses now and that is not in $taken_ports, below Linux's
# default range for outgoing connections (32768 and up), so a client is unlikely to take it meanwhile.
free_port() {
  local used candidate i
  used=$(used_ports)$'\n'$taken_ports
  for ((i = 0; i < 200; ++i)); do
    candidate=$((12000 + RANDOM % 20000))
    if ! grep -qx "$candidate" <<< "$used"; then
      echo "$candidate"
      return 0
    fi
  done
  log "no free TCP port found"
  return 1
}

write_config() {
  local ctld_port slurmd_port cpus taken_ports=""
  ctld_port=$(free_port)
  taken_ports=$ctld_port
  slurmd_port=$(free_port)
  cpus=$(nproc)
  cat > "$conf" <<EOF
# Private test cluster written by slurm-cluster.sh; every path is inside this folder.
ClusterName=arcvane-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sockets/munge/munge.socket
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$sockets/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: processes are tracked through /proc and tasks are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
# Finished jobs leave the queue soon, and sbatch --wait then polls every two seconds.
MinJobAge=4
NodeName=arcvane-node NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=arcvane-node Default=YES MaxTime=INFINITE State=UP
EOF
  echo "export SLURM_CONF=$(printf '%q' "$conf")" > "$state/env"
}

start_munge() {
  mkdir -p "$state/munge"
  # munged refuses a socket folder that others cannot enter and a key that others can read.
  chmod 0755 "$state/munge"
  rm -f "$state/munge/munge.key"
  mungekey --create --bits=1024 --keyfile="$state/munge/munge.key"
  chmod 0600 "$state/munge/munge.key"
  munged --socket="$sockets/munge/munge.socket" --key-file="$state/munge/munge.key" \
         --pid-file="$state/munged.pid" --log-file="$state/munged.log" \
         --seed-file="$state/munge/munged.seed" < /dev/null >> "$state/munged.log" 2>&1
}

# Waits until CHECK succeeds, at most until the startup deadline.
wait_until() {
  local what=$1; shift
  while ! "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      log "$what did not happen within ${startup_seconds}s"
      exit 1
    fi
    sleep 0.2
  done
}

node_idle() {
  [[ $(SLURM_CONF=$conf sinfo --noheader --nodes=arcvane-node --format=%t 2>/dev/null) == idle ]]
}

show_logs() {
  local f
  for f in munged slurmctld slurmd; do
    [[ -f $state/$f.log ]] && { log "--- last lines of $f.log"; tail -n 20 "$state/$f.log" >&2; }
  done
}

start_cluster() {
  if [[ $(id -u) -ne 0 ]]; then
    log "the daemons must run as root"
    exit 1
  fi
  local tool
  for tool in munged mungekey slurmctld slurmd sinfo scontrol scancel squeue; do
    command -v "$tool" >/dev/null || { log "$tool is missing (scripts/install-deps installs it)"; exit 1; }
  done
  # A cluster left over from an interrupted run is stopped before the folder is reused.
  [[ -d $state ]] && stop_cluster
  rm -rf "$state"
  mkdir -p "$state/ctld" "$state/spool"
  chmod 0755 "$state"
  if [[ $sockets != "$state" ]]; then
    rm -f -- "$sockets" 2>/dev/null || true
    ln -s -- "$state" "$sockets"
  fi
  write_config

  local deadline=$((SECONDS + startup_seconds))
  start_munge
  wait_until "munged start" daemon_pid munged
  slurmctld -f "$conf" < /dev/null >> "$state/slurmctld.log" 2>&1
  wait_until "slurmctld answering" env SLURM_CONF="$conf" scontrol ping
  slurmd -f "$conf" -N arcvane-node < /dev/null >> "$state/slurmd.log" 2>&1
  wait_until "the node becoming idle" node_idle
  daemon_pid slurmd > /dev/null
  cat "$state/env"
}

case $action in
  start)
    # Any step that fails ends the script (set -e): show why and stop what was started.
    trap '[[ ${started:-} == yes ]] || { show_logs; stop_cluster; }' EXIT
    start_cluster
    started=yes
    ;;
  stop) stop_cluster ;;
  *) usage ;;
esac
