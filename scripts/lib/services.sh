# Services the tests need, started inside a scratch folder and stopped by PID.
# Source this file, then call audio_up / desktop_up; services_down stops all.
# shellcheck shell=bash

_SERVICE_PIDS=()

# A PulseAudio daemon with a null sink: a real-time ALSA "default"/"pulse"
# device without a sound card. Needs $D (scratch folder).
audio_up() {
  mkdir -p -m700 "$D/run" "$D/pulse-home"
  export XDG_RUNTIME_DIR="$D/run" PULSE_SERVER="unix:$D/run/pulse/native"
  HOME="$D/pulse-home" pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
    --realtime=no --high-priority=no -n \
    --load="module-null-sink sink_name=ci_null rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1" --log-target=file:"$D/pulse.log" &
  _SERVICE_PIDS+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start" >&2; cat "$D/pulse.log" >&2; return 1; }
  # keepalive: without it the first stream stalls while the idle sink drains
  pacat --playback --latency-msec=100 /dev/zero &
  _SERVICE_PIDS+=($!)
  for _ in $(seq 40); do pactl list sinks | awk '/Latency:/{exit !($2<200000)}' && break; sleep 0.1; done
}

# Xvfb and a private D-Bus session bus. Needs $D.
desktop_up() {
  mkdir -p -m700 "$D/run"
  export XDG_RUNTIME_DIR="$D/run" NO_AT_BRIDGE=1
  rm -f "$D/dnum"
  # -noreset: a server that resets when its last client leaves drops a client connecting at
  # that moment ("cannot open display"), and the tests' short X clients come and go all the time.
  Xvfb -displayfd 4 -noreset -screen 0 1280x800x24 -nolisten tcp 4>"$D/dnum" 2>"$D/xvfb.log" &
  _SERVICE_PIDS+=($!)
  for _ in $(seq 200); do [ -s "$D/dnum" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$D/dnum")"
  dbus-daemon --session --nofork --nopidfile --address=unix:path="$D/bus" &
  _SERVICE_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$D/bus"
  for _ in $(seq 100); do [ -S "$D/bus" ] && break; sleep 0.05; done
}

services_down() {
  local pid
  for ((i = ${#_SERVICE_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${_SERVICE_PIDS[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  _SERVICE_PIDS=()
}
