#pragma once

namespace console {

// Makes the process what every form of the program relies on, first thing
// at start, before any file is opened:
//  - descriptors 0, 1 and 2 are open. One closed on arrival (`2>&-`) would
//    go to the next file opened, and a player file on standard error would
//    take the messages as records. It gets /dev/null, open the wrong way
//    round (standard input for writing, the others for reading), so that it
//    stays as unusable as it came: reading or writing it still fails, only
//    no file can land there.
//  - SIGXFSZ is ignored, so that a write past the file-size limit
//    (`ulimit -f`) fails (EFBIG: 101 with the report) rather than ending
//    the program with nothing said and a listing or a batch cut short.
void PrepareProcess();

}  // namespace console
