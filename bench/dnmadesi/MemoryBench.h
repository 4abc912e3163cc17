#pragma once

// Memory of the assignment dataset holding many rows of NM_ADESI read from a real server. Run in
// a process of its own: a process that measured before holds freed memory that its resident size
// would count.
struct MemoryFigures
{
    int rows = 0;           // -1: the dataset did not hold them all
    double packetMiB = 0;   // the columnar answer on the wire
    double floorMiB = 0;    // the raw bytes of its cells (a text's bytes, a number's width)
    double peakOpenMiB = 0; // highest resident growth while the answer comes and is opened
    double keptMiB = 0;     // what the client holds once open (heap in use, freed memory apart)
};

MemoryFigures measureAssignmentMemory(int rows);
