#pragma once

// Makes the heap ready for a long list: tens of megabytes of small blocks, which cost more to
// fault in page by page than to read. Grows the heap ahead and asks for 2 MB pages; a start
// with no rows holds no more for it, since the kernel fills pages on first touch only. Does
// nothing where the C library gives no such control. Called once, before the main window.
void PrepareHeap();
