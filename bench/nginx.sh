# Sourced by the benchmarks: a private nginx serving a folder on a free loopback port.
#
#   start_nginx FOLDER ROOT PROBE      sets nginx_pid and nginx_port, or exits 1
#   stop_pid PID                       ends a server of ours and reaps it
#
# FOLDER holds nginx's configuration, pid file and logs; ROOT is served with sendfile on;
# PROBE is a file below ROOT fetched once to know nginx answers. The port may be taken between
# the probe for a free one and nginx's bind, so up to five attempts. NGINX_RATE (nginx's
# limit_rate, e.g. 100m: bytes per second per connection) shapes the link; unset, no limit.
# NGINX_CONN (nginx's limit_conn keyed on the client's address, e.g. 1) caps the connections
# one client may have open at once; the ones beyond are answered 503.

stop_pid() {
  [ -n "$1" ] || return 0
  kill "$1" 2> /dev/null || true
  wait "$1" 2> /dev/null || true
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

start_nginx() {
  local folder=$1 root=$2 probe=$3 user_line= port
  [ "$(id -u)" = 0 ] && user_line="user root;"
  mkdir -p "$folder"
  nginx_pid=
  nginx_port=
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    rm -f "$folder/nginx.pid"
    cat > "$folder/nginx.conf" << EOF
$user_line
daemon off;
master_process off;
worker_processes 1;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $folder;
  proxy_temp_path $folder;
  fastcgi_temp_path $folder;
  uwsgi_temp_path $folder;
  scgi_temp_path $folder;
  sendfile on;
  ${NGINX_CONN:+limit_conn_zone \$binary_remote_addr zone=client:1m;}
  server {
    listen 127.0.0.1:$port; root $root; ${NGINX_RATE:+limit_rate $NGINX_RATE;}
    ${NGINX_CONN:+limit_conn client $NGINX_CONN; limit_conn_status 503;}
  }
}
EOF
    nginx -p "$folder" -c "$folder/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 100); do
      [ -s "$folder/nginx.pid" ] && break
      kill -0 "$nginx_pid" 2> /dev/null || break
      sleep 0.05
    done
    if kill -0 "$nginx_pid" 2> /dev/null && [ -s "$folder/nginx.pid" ] &&
      curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port/$probe"; then
      nginx_port=$port
      return 0
    fi
    stop_pid "$nginx_pid"
    nginx_pid=
  done
  echo "nginx did not start" >&2
  cat "$folder/error.log" >&2 || true
  exit 1
}
