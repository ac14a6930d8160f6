#pragma once

// The numbers of the program's resources (msg2mbx.rc.in), for the resource compiler and the code.

#define MSG2MBX_IDI_APP 1
#define MSG2MBX_IDB_LIGHTNING_GLYPH 101
#define MSG2MBX_IDB_STACKED_PAGES_GLYPH 102
#define MSG2MBX_IDB_BANNER 103
#define MSG2MBX_IDB_ENVELOPE_GLOBE 104
