# A PostgreSQL server of the benchmark's own in a scratch directory, reached
# only through its Unix socket there (synchronous_commit on): pg_start,
# pg_stop (at once, as a crash would), sql, conninfo. Stopped and removed at
# exit. Sourced by venue.sh and venue-lists.sh after gateway-lib.sh.

pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
pg_dir=$(mktemp -d)
as_pg=()
if [[ $(id -u) -eq 0 ]]; then
    # The server refuses to run as root; Debian's package made this user.
    chown postgres "$pg_dir"
    as_pg=(runuser -u postgres --)
fi
pg_stop() { "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true; }
pg_start() {
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
        -o "-k $pg_dir -c listen_addresses='' -c synchronous_commit=on -c max_connections=100" start >/dev/null
}
trap 'pg_stop; rm -rf "$pg_dir"; cleanup' EXIT
[[ -n ${KEEP_WORK:-} ]] && trap 'pg_stop; cp -r "$work" "$KEEP_WORK"; rm -rf "$pg_dir"; cleanup' EXIT
"${as_pg[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -A trust -U postgres >/dev/null
pg_start
conninfo="host=$pg_dir user=postgres dbname=postgres"
sql() { psql -X -q -t -A -d "$conninfo" -c "$1"; }
