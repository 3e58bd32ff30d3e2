; Demo of the second generation: adds up a table in a loop, calls a routine
; in routines.s that doubles the sum, and sends the result to the UART.
; Values pass between paragraphs through data memory.

        .data
        .global table, sum, result
table:  .word 3, 5, 7, 9        ; the numbers to add up
count:  .word 4                 ; elements still to add
index:  .word 0                 ; byte offset of the next element
sum:    .word 0
result: .word 0
        .global return_to
return_to: .word 0              ; where double goes back to

        .text
        .global main
main:
        getl #3                 ; UART: transmit and receive enable
        wrl @1, #0xC0000108
        jmp #loop !

loop:
        rdl #count
        rdl #sum
        rdl #index
        rdl @1+#table           ; table[index]
        addl @3, @1             ; sum + element
        wrl @1, #sum
        addl @4, #4             ; next element
        wrl @1, #index
        subl @8, #1             ; one element fewer
        wrl @1, #count
        jne @2, #loop
        je @3, #call !

call:
        getl #back              ; the return address
        wrl @1, #return_to
        jmp #double !

back:
        rdl #result
        wrl @1, #0xC0000100     ; send the result's low byte
        nop !                   ; no next paragraph: the program ends
