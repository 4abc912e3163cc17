#pragma once

#include <QString>

// Peak and retained memory of the assignment dataset holding many rows of NM_ADESI.
struct MemoryFigures
{
    int rows = 0;
    double packetMiB = 0;   // the rows as the provider hands them over (a QVariantList per row)
    double peakOpenMiB = 0; // highest resident growth while the dataset takes the packet in
    double retainedMiB = 0; // what the open dataset keeps once the packet is gone
};

MemoryFigures measureAssignmentMemory(int rows);
