; The routine that main calls: result := 2 * sum, then back to return_to.

        .text
        .global double
double:
        rdq #sum
        addl @1, @1
        wrq @1, #result
        rdq #return_to
        jmp @1 !
