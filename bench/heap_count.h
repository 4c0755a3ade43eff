// Every heap allocation of the benchmark program is counted (the global operator new is replaced
// in fieldmodel_bench.cpp): the number made so far, by every thread.
#pragma once

long HeapAllocations();
