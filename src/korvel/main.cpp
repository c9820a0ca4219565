// Entry point: the only place where a fatal error becomes an exit status.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "korvel/driver.h"
#include "korvel/fatal.h"

int main(int argc, char** argv) {
    try {
        return korvel::run(std::vector<std::string>(argv, argv + argc));
    } catch (const korvel::Fatal& f) {
        return f.status;
    } catch (const std::bad_alloc&) {
        // Every planned allocation failure has its own message; this is the
        // net under the rest, so the run still fails with status 1.
        std::fputs("Korvel ERROR: Out of memory\n", stderr);
        return 1;
    }
}
