#pragma once
// Settings the web processes take from the environment they are started with.

namespace orvalin::shell {

// Call before the first web view loads (the web process inherits the environment then).
// JavaScriptCore compiles a function to machine code once it has run a while; the default
// bar is so low that most of the page's start-up code, run once, gets compiled too, which
// kept about 12 MiB in the web process for nothing. With a higher bar only code that
// really runs hot (a scan's loops, long lists) is compiled. A value set by the user wins.
void tune_web_process_environment();

}  // namespace orvalin::shell
