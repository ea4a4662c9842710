// ravendo: the reference browser.
#include "ravendo/programm.h"

int main(int argc, char** argv) { return ravendo::RunRavendo(argc, argv); }
