// A shared object made of nothing but the project's libraries, linked whole.
