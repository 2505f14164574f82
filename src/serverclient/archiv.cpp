#include "serverclient/archiv.h"
