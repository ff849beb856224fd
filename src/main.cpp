/*
 * Passes the command line on and returns run()'s result as exit code.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return orvalin::app::run(argc, argv); }
