// The summary is a reminder for an operator at a terminal; the manual page
// is the reference, so each line says what a word is, not every rule.
#include "korvel/help.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.0.0"
#endif

namespace korvel {

namespace {

constexpr const char* kSummary = R"(
Commands, carried out from left to right:
  u in out abs_max    update with ever-growing counters: increase per second
  a in out abs_max    update with amounts since the previous sample, per second
  g in out abs_max    update with gauge values: the value is the rate
  h in out abs_max    update with ever-growing counters: increase per hour
  m in out abs_max    update with ever-growing counters: increase per minute
                      (a rate below 0 or above abs_max is replaced by the
                      last one, by 0 with -z; a "p" after the letter, as in
                      "up", turns on percentage mode for later graphs)
  r in_bound out_bound abs_max
                      test data: random rates below the bounds, then as u
  p file maxvi maxvo maxx maxy xscale yscale growright step bits ytics yticsf
                      draw a graph into a PNG file, peaks included, and
                      print its 8 (11 in percentage mode) summary lines
  i (words as p)      the same, maxima from the column averages, no peaks
  t time              the time of the run for the commands after it
  c in out inpeak outpeak
                      colours as #rrggbb
  C in out inpeak outpeak percent
                      the same and the colour of the percentage line
  k factor            the data value of one unit prefix step (1000, or 1024)
  K prefixes          unit prefixes, comma separated (as ",k,M,G,T")
  W letter            strftime conversion letter of the week labels (W)
  l [legend words]    the legend of the vertical axis

Options:
  -0                  columns of zeros count in a graph's averages
  -z, -Z              a rejected rate is stored as 0; as the last rate
  -t, -T              a transparent background; an opaque one
  -b, -B              no border; a border
  -a, -A              no arrow; an arrow
  -i, -I              no in series; the in series
  -o, -O              no out series; the out series

Graph words:
  file                the PNG image to write
  maxvi maxvo         configured maxima of in and out, in the log's unit
  maxx maxy           columns and height of the data area
  xscale yscale       pixels per column and per height unit
  growright           0: the newest column at the left; else at the right
  step                seconds per column: 300 day, 1800 week, 7200 month,
                      86400 year graph
  bits                1: values shown multiplied by 8
  ytics yticsf        intervals of the vertical axis; factor of its numbers

Checking:
  --check [--json] [--stale seconds] directory [basename ...]
                      read-only health of each target's log and backup, one
                      line each (JSON with --json); status 0 all ok, 2 a
                      warning, 1 a damaged log

Exit status: 0 done, 1 failed, 2 done but an update was refused.
Environment: KORVEL_LOCK_TIMEOUT, seconds to wait for the target's lock (60).
The manual page korvel(1) has the details.
)";

}  // namespace

const char* version() { return KORVEL_VERSION; }

std::string usage_text(const std::string& program) {
    return program + " for quasten " + version() + "\nUsage: " + program +
           " directory basename [sampletime] [t sampletime] [-(t)ransparent] "
           "[-(b)order][u|a|g|h|m in out abs_max] [i/p file maxvi maxvo maxx maxy growright step "
           "bits]\n";
}

std::string help_text(const std::string& program) { return usage_text(program) + kSummary; }

std::string version_text() { return std::string("korvel ") + version() + "\n"; }

}  // namespace korvel
