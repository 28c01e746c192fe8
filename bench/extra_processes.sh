# Sourced by the bench scripts: processes of our own on the machine, and how many there are.

# The processes of this PID namespace.
processes() { ls -f /proc | grep -c '^[1-9]'; }

# Starts COUNT processes of our own, asleep throughout or (WAKE seconds, e.g. 0.5) each waking that
# often, and waits until the machine holds TARGET processes or no more come. They form a process
# group of their own whose leader's PID is left in $extra_group: one kill ends them all. Wakers
# start at spread-out moments, so that the wake-ups do not come all at once.
start_extra_processes() {
    local count=$1 wake=$2 target=$3 last=-1 same=0 now
    setsid perl -e 'my ($n, $w) = @ARGV;
        for my $i (1 .. $n) { my $p = fork; last unless defined $p;
            if (!$p) { if ($w > 0) { select(undef, undef, undef, $w * $i / $n); select(undef, undef, undef, $w) while 1 }
                       sleep; exit } }
        sleep' "$count" "$wake" </dev/null >/dev/null 2>&1 &
    extra_group=$!
    while now=$(processes) && [ "$now" -lt "$target" ]; do
        # A loaded machine forks slowly; one that cannot fork more stops growing.
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        [ "$same" -ge 50 ] && break
        last=$now
        sleep 0.2
    done
}
