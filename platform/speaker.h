// The PC speaker: one square-wave tone that sounds until it is changed.
#pragma once

namespace speaker {

void tone(unsigned hz);  // 0 silences it
unsigned current_hz();

}  // namespace speaker
