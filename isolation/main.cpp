// amthost: hosts the media toolkit for one toolkit session of Quorvane.
#include "isolation/AmtHostServer.h"

int main(int argc, char** argv) { return AmtHostMain(argc, argv); }
