# Synthetic traffic for the demo target, printed as korvel command words:
# one line per run, each sample "t <time> <kind> <in> <out> <abs_max>", the
# first of a line giving its time as the run's sample time instead.
# Hourly gauge rates for the old part, then five-minute counters, so both
# the consolidated tiers and the newest rows carry data.
#
# Variables: end (time of the last sample, a multiple of 300), days (span of
# the history), recent (days of five-minute samples), batch (samples a run).

function clamp(v) { return v < 0 ? 0 : (v > absmax ? absmax : v) }

# Daily rhythm (low at 04:00, high mid-afternoon), quieter weekends,
# slow growth over the span, some noise, now and then a burst.
function rate(t, base, lag,    h, wday, day, week, grow) {
    h = ((t - lag) % 86400) / 3600
    day = 0.2 + 0.8 * (0.5 - 0.5 * cos(2 * 3.14159265 * (h - 4) / 24)) ^ 1.5
    wday = int(t / 86400 + 4) % 7
    week = (wday == 0 || wday == 6) ? 0.55 : 1
    grow = 0.6 + 0.4 * (t - start) / (end - start)
    return clamp(base * day * week * grow * (0.9 + 0.2 * rand()) * burst)
}

function next_burst(t, step) {
    if (t >= burst_until) burst = 1
    if (burst == 1 && rand() < 0.006 * step / 3600) {
        burst = 1.4 + 0.6 * rand()
        burst_until = t + 3600 * (1 + int(rand() * 3))
    }
}

function emit(t, kind, a, b) {
    if (n == 0) line = t; else line = line " t " t
    line = line " " kind " " sprintf("%.0f", a) " " sprintf("%.0f", b) " " absmax
    if (++n == batch) flush()
}

function flush() {
    if (n > 0) print line
    n = 0
}

BEGIN {
    srand(7)
    if (days == "") days = 420
    if (recent == "") recent = 2
    if (batch == "") batch = 300
    absmax = 12500000
    start = end - days * 86400
    mid = end - recent * 86400
    burst = 1
    for (t = start; t < mid; t += 3600) {
        next_burst(t, 3600)
        emit(t, "g", rate(t, 6000000, 0), rate(t, 2000000, 5400))
    }
    # Counters start high: the first difference, taken against the gauge's
    # "0", is then an implausible rate and the previous one is kept.
    cin = 4.1e11
    cout = 1.3e11
    for (t = mid; t <= end; t += 300) {
        next_burst(t, 300)
        cin += 300 * rate(t, 6000000, 0)
        cout += 300 * rate(t, 2000000, 5400)
        emit(t, "u", cin, cout)
    }
    flush()
}
