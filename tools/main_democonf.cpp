/*
 * Entry point of zq-democonf, handing the command line and standard streams to demoConfigMain.
 */
#include <iostream>

#include "tools/Tools.h"

int main(int argc, char** argv) { return zqtools::demoConfigMain(argc, argv, std::cout, std::cerr); }
