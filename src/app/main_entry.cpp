#include "app/launch.hpp"

int main(int argc, char** argv) { return launch::run(argc, argv); }
