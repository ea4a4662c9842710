// vexo8: the CD document viewer.
#include "viewer/viewerapp.h"

int main(int argc, char** argv) { return viewer::RunViewer(argc, argv); }
