// A child program that writes its working folder and its arguments (the program
// name first) to the file named by the environment variable KV_ECHOARGS_OUT, each
// followed by a zero byte, and ends with code 0 (1 when it cannot write).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = std::getenv("KV_ECHOARGS_OUT");
    if (!out)
        return 1;
    std::FILE* f = std::fopen(out, "wb");
    if (!f)
        return 1;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    std::fwrite(cwd, 1, std::strlen(cwd) + 1, f);
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    return std::fclose(f) == 0 ? 0 : 1;
}
