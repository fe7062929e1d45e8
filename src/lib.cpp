namespace zentrova_plivet_lib { void run(int, char**) {} }
