// varnel: extracts the computed heads of one month of every simulated year
// from a heads file and writes them as a text table. Arguments are ignored.
#include "app/varneldbf.h"

int main() { varnel::run_varnel(); }
