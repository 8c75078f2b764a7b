#include "view/QVHistogram.h"

QVHistogram* gHistogram = nullptr;
