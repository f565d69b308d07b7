/* ec_inc1.c: the end of a native QM4 program (see ec_inc0.c). */
  }
}

int main(int argc, char** argv) {
  qm4_program_main(argc, argv, qm4n_program);
  return 0;
}
