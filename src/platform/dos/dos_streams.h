// Buffered text-mode streams over DOS file handles.
#pragma once

void flush_all_streams();
void close_all_streams();
