#include "startup/start_up.hpp"

int main(int argc, char** argv) { kelpa::startup::run(argc, argv); }
