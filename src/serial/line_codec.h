// What happens to the bytes of the caller's line on their way in and out, apart from the line
// itself, for the serial driver that uses all of it: the telnet and Enter filter of the input
// (input_filter.h), the keys in it (key_sequences.h) and the encoder of the output
// (output_encoder.h).
#pragma once

#include "serial/input_filter.h"
#include "serial/key_sequences.h"
#include "serial/output_encoder.h"
