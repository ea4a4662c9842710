// ravendo-standin: stands for the reference browser in the data pool's
// tests. It appends one line to the file named by $RAVENDO_STANDIN_LOG
// (else "ravendo-args.log" in its working folder): the working folder, then
// each argument in angle brackets, and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* named = std::getenv("RAVENDO_STANDIN_LOG");
    const std::string log = named && *named ? named : "ravendo-args.log";
    char cwd[4096] = {0};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    FILE* out = std::fopen(log.c_str(), "a");
    if (!out) return 1;
    std::fprintf(out, "cwd=%s", cwd);
    for (int i = 1; i < argc; ++i) std::fprintf(out, " <%s>", argv[i]);
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}
