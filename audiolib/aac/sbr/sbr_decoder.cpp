#include "sbr_decoder.h"
