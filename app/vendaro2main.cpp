// Vendaro2, the data pool program.
#include "app/ui/hauptstart.h"

int main(int argc, char** argv) { return app::Vendaro2Main(argc, argv); }
