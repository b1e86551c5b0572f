#include <iostream>

#include "Version.h"

int main()
{
    std::cout << "tarsel " << Helvix::Transcript::VersionWithCommit() << '\n';
    return 0;
}
