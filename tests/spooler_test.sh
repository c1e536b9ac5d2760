#!/usr/bin/env bash
# A private print spooler for the printing test: its own configuration and
# socket, a queue whose device is a file, stopped by its process id at the
# end. Exits 77 (skipped) when CUPS is not installed.
set -u
client=$1
ppd=$2
for tool in cupsd lpadmin lp lpstat; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
        echo "SKIPPED: CUPS is not installed ($tool missing); the spooler test did not run"
        exit 77
    fi
done
PATH=$PATH:/usr/sbin
dir=$(mktemp -d /tmp/leafturn-cups-XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir"/{spool,cache,state,log,tmp,out,ppd}
chmod 777 "$dir/out" "$dir/tmp"
cupsd_pid=
finish() {
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT

cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat >"$dir/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
CONF

cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$dir/cups.sock
for _ in $(seq 1 100); do
    [ -S "$dir/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
done
if ! lpstat -r >/dev/null 2>&1; then
    echo "FAILED: the private cupsd did not start"
    cat "$dir/log/error_log" 2>/dev/null
    exit 1
fi
touch "$dir/out/printed"
chmod 666 "$dir/out/printed"
lpadmin -p leafturn-test -E -v "file://$dir/out/printed" -P "$ppd" || exit 1
lpadmin -d leafturn-test || exit 1

LEAFTURN_SPOOLER_OUT=$dir/out/printed "$client"
status=$?
if [ $status -ne 0 ]; then
    echo "--- cupsd error log"
    cat "$dir/log/error_log" 2>/dev/null
fi
exit $status
