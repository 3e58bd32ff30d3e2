; Demo of the first generation: adds up a table in a loop, calls a routine
; in routines.s that doubles the sum, and sends the result to the UART.
; The words of a paragraph go to the four cells in turn; values pass between
; paragraphs through data memory (little-endian, 64-bit words).

        .data
        .global table, sum, result
table:  .quad 3, 5, 7, 9        ; the numbers to add up
count:  .quad 4                 ; elements still to add
index:  .quad 0                 ; byte offset of the next element
sum:    .quad 0
result: .quad 0
        .global return_to
return_to: .quad 0              ; paragraph that double goes back to

        .text
        .global main
main:
        getl #3                 ; UART: transmit and receive enable
        wrl @1, #0xC0000108
        jmp #loop !

loop:
        rdq #count
        rdq #sum
        rdq #index
        addl @1, #table         ; address of table[index]
        rdq @1                  ; the element
        addl @4, @1             ; sum + element
        wrq @1, #sum
        addl @5, #8             ; next element
        wrq @1, #index
        subl @9, #1             ; one element fewer
        wrq @1, #count
        jne @2, #loop
        je @3, #call !

call:
        getl #back              ; the return paragraph
        wrq @1, #return_to
        jmp #double !

back:
        rdq #result
        wrl @1, #0xC0000100     ; send the result's low byte
        nop !                   ; no next paragraph: the program ends
