// The player program.
#include "player/player_main.h"

int main(int argc, char** argv) { return PlayerMain(argc, argv); }
