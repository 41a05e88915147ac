# Sourced by the benchmarks that run the downloader:
#   start_demo_service FOLDER ROOT CONFIG   starts tools/demo_service.py on a free loopback
#                                           port, answering the configuration with the file
#                                           CONFIG and serving ROOT; sets service_pid and
#                                           service_port. FOLDER takes its output.
# The caller stops it with stop_pid "$service_pid" (bench/nginx.sh).

start_demo_service() {
  local folder=$1 root=$2 config=$3 first
  python3 "$(dirname "${BASH_SOURCE[0]}")/../tools/demo_service.py" --port 0 --hall-port -1 \
    --root "$root" --config-body "$config" > "$folder/service.out" 2> "$folder/service.err" &
  service_pid=$!
  service_port=
  for _ in $(seq 200); do
    if [ -s "$folder/service.out" ]; then
      read -r first < "$folder/service.out" || true
      if [[ $first =~ ^demo-service\ port\ ([0-9]+)\ hall\ (-?[0-9]+)$ ]]; then
        service_port=${BASH_REMATCH[1]}
        return 0
      fi
    fi
    kill -0 "$service_pid" 2> /dev/null || break
    sleep 0.05
  done
  echo "the demo service did not start" >&2
  cat "$folder/service.err" >&2
  return 1
}
