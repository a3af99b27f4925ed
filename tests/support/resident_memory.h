#pragma once

// This process's resident memory in MB, as /proc/self/statm tells it.
double residentMb();
