// Game code that includes SDL: it must not build.
#include <SDL.h>
