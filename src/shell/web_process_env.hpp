#pragma once
// Settings the web processes take from the environment they are started with.

namespace orvalin::shell {

// Call before the first web view loads (the web process inherits the environment then).
// JavaScriptCore compiles a function to machine code once it has run a while; the default
// bar is so low that most of the page's start-up code, run once, gets compiled too, which
// kept about 12 MiB in the web process for nothing. With a higher bar only code that
// really runs hot (a scan's loops, long lists) is compiled.
// Every collection of the page's heap is a whole one: its live part is small (15-20 MiB
// all through a scan of 10,000 songs), but the quick collections of young objects moved
// whatever was in flight then (the songs being enriched and written) to the old part,
// where it lay dead until a rare whole collection: up to 60 MiB by the end of a scan, and
// whether that collection came before or after the page went quiet decided whether the
// web process ended some 80 or 170 MiB larger.
// A value set by the user wins.
void tune_web_process_environment();

}  // namespace orvalin::shell
