/*
 * Keeps the last tone frequency set and hands it back when asked.
 */
#include "speaker.h"

namespace speaker {
namespace {

unsigned frequency = 0;

}  // namespace

void tone(unsigned hz)
{
    frequency = hz;
}

unsigned current_hz()
{
    return frequency;
}

}  // namespace speaker
