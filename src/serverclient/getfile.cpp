#include "serverclient/getfile.h"

uint8_t Server_GetFile(const char*, const char*) { return kGetFileFehler; }
