// Links the module and the simulated programmer from a parent project: lists the
// registered schemes and starts a simulated programmer.
#include <cstdio>

#include "badblock/BadBlockMgr.h"
#include "sim/SimProgrammer.h"

int main()
{
    SimProgrammer programmer{SimProgrammerConfig{}};
    const int schemes = BadBlockMgr::GetAllBBSchemes();
    std::printf("%d schemes\n", schemes);
    return schemes > 1 ? 0 : 1;
}
