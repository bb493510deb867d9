// The FLI animation player and the video BIOS mode get and set that come
// with it.
#pragma once

int fli_once(const char* name);
const char* fli_error_message(int code);
int dos_get_vmode();
void dos_set_vmode(int mode);
